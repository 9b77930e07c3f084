"""The program's settings.json as a fresh install writes it, for tests and benchmarks that start
the program with settings of their own."""


def default_settings(**overrides):
    values = {
        "recordingMode": "active", "recordingQuality": "standard", "batterySaverPolicy": "throttleOnBattery",
        "storageCapGb": None, "onboardingComplete": False, "speechModel": "parakeet-ultra",
        "timelineShortcutEnabled": False, "noteShortcutEnabled": False, "timelineShortcutChord": "Ctrl+Shift+T",
        "noteShortcutChord": "Ctrl+Alt+N", "permanentExclusions": [], "appearance": "system",
        "retentionDays": None, "launchAtLogin": False, "autoCheckUpdates": False, "logLevel": "normal",
        "guidedTourCompleted": False, "batteryBannerDismissed": False,
    }
    values.update(overrides)
    return values
