// A segmented choice of one value among a few, read out as a radio group.
export interface ChoiceOption<T extends string> {
  id: T;
  label: string;
  title?: string;
}

export function Choice<T extends string>({
  label,
  options,
  value,
  onChoose,
}: {
  label: string;
  options: readonly ChoiceOption<T>[];
  value: string;
  onChoose: (id: T) => void;
}) {
  return (
    <div className="vx-segmented" role="radiogroup" aria-label={label}>
      {options.map((option) => (
        <button
          key={option.id}
          type="button"
          role="radio"
          aria-checked={value === option.id}
          className={value === option.id ? "is-selected" : ""}
          title={option.title}
          onClick={() => onChoose(option.id)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
