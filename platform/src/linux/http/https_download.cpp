#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "curl_transfer.hpp"
#include "https_rules.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/platform/http.hpp"

namespace vantrel::platform {
namespace {

using namespace https_rules;
namespace fs = std::filesystem;

constexpr long kReadBufferBytes = 65536;

// Receives the body, refusing a chunk that would pass the cap before writing it: into the
// caller's open file, or into a file at a path, created (or truncated) as soon as the headers
// of a 200 response are complete, so a failure after that point never leaves an older file
// behind.
class DownloadSink {
 public:
  DownloadSink(const fs::path& destination, std::uint64_t max_bytes) : destination_(&destination), budget_(max_bytes) {}
  // The file stays the caller's, on failure too.
  DownloadSink(int file, std::uint64_t max_bytes) : out_(file), budget_(max_bytes) {}
  DownloadSink(const DownloadSink&) = delete;
  DownloadSink& operator=(const DownloadSink&) = delete;
  ~DownloadSink() {
    if (!committed_) discard();
  }

  // libcurl hands over each header line, the blank line that ends a response's headers included;
  // redirects and interim responses end theirs with another status.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* context) {
    auto* sink = static_cast<DownloadSink*>(context);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line != "\r\n" && line != "\n") return length;
    return sink->headers_done() ? length : 0;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context) {
    auto* sink = static_cast<DownloadSink*>(context);
    const std::size_t length = size * count;
    return sink->accept(data, length) ? length : 0;
  }

  void attach(CURL* curl) { curl_ = curl; }
  // Set when the server answered with a status other than 200.
  [[nodiscard]] std::optional<long> refused_status() const { return refused_status_; }
  // Set when the body could not be kept (the cap, the file).
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
  [[nodiscard]] std::uint64_t total() const { return budget_.total(); }

  // Closes the file and keeps it.
  void commit() {
    owned_.reset();
    committed_ = true;
  }

 private:
  [[nodiscard]] long response_status() const {
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  bool headers_done() {
    if (out_ >= 0 || response_status() != 200) return true;
    if (auto created = create(); !created) {
      error_ = created.error();
      return false;
    }
    return true;
  }

  // The file exists here: every 200 response has ended its headers before its body.
  bool accept(const char* data, std::size_t length) {
    if (const long status = response_status(); status != 200) {
      refused_status_ = status;
      return false;
    }
    if (!budget_.admit(length)) {
      error_ = budget_.exceeded_text();
      return false;
    }
    while (length > 0) {
      const ssize_t written = ::write(out_, data, length);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = "write download chunk failed: " + os_error_text(written < 0 ? errno : EIO);
        return false;
      }
      data += written;
      length -= static_cast<std::size_t>(written);
    }
    return true;
  }

  Result<void, std::string> create() {
    if (const fs::path parent = destination_->parent_path(); !parent.empty()) {
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) return fail("create download dir failed: " + os_error_text(ec.value()));
    }
    // A link at the destination is refused rather than followed to truncate what it names.
    owned_.reset(::open(destination_->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!owned_.valid()) return fail("create temp file failed: " + os_error_text(errno));
    out_ = owned_.get();
    return {};
  }

  // A file this call created or truncated is removed when the call fails.
  void discard() {
    if (!owned_.valid()) return;
    owned_.reset();
    ::unlink(destination_->c_str());
  }

  const fs::path* destination_ = nullptr;
  int out_ = -1;
  DownloadBudget budget_;
  CURL* curl_ = nullptr;
  UniqueFd owned_;
  bool committed_ = false;
  std::optional<long> refused_status_;
  std::optional<std::string> error_;
};

Result<std::uint64_t, HttpDownloadError> download_into_sink(std::string_view url, DownloadSink& sink,
                                                            const HttpDownloadLimits& limits) {
  auto target = https_target(url);
  if (!target) {
    switch (target.error().fault) {
      case TargetFault::Malformed: return fail(HttpDownloadError{"invalid download URL: " + target.error().parser_text});
      case TargetFault::NotHttps: return fail(HttpDownloadError{"only https:// downloads are permitted"});
      case TargetFault::NoHost: return fail(HttpDownloadError{"missing host in download URL"});
    }
  }

  auto transfer = curl_transfer::Transfer::open(*target, limits.user_agent, download_timeout_ms(limits.timeout_secs),
                                                kReadBufferBytes, &DownloadSink::on_body, &sink);
  if (!transfer) return fail(HttpDownloadError{transfer.error()});
  transfer->set(CURLOPT_HTTPGET, 1L);
  transfer->set(CURLOPT_HEADERFUNCTION, &DownloadSink::on_header);
  transfer->set(CURLOPT_HEADERDATA, &sink);
  // A proxy's answer to CONNECT is not the server's response.
  transfer->set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (auto setup = transfer->setup_result(); !setup) return fail(HttpDownloadError{setup.error()});
  sink.attach(transfer->handle());

  auto performed = transfer->perform();
  if (sink.error()) return fail(HttpDownloadError{*sink.error()});
  if (sink.refused_status()) return fail(HttpDownloadError{download_status_text(*sink.refused_status())});
  if (!performed) return fail(HttpDownloadError{performed.error().text});

  auto status = transfer->status();
  if (!status) return fail(HttpDownloadError{status.error().text});
  if (*status != 200) return fail(HttpDownloadError{download_status_text(*status)});
  sink.commit();
  return sink.total();
}

}  // namespace

Result<std::uint64_t, HttpDownloadError> https_download(std::string_view url, const fs::path& destination,
                                                        const HttpDownloadLimits& limits) {
  DownloadSink sink(destination, limits.max_bytes);
  return download_into_sink(url, sink, limits);
}

Result<std::uint64_t, HttpDownloadError> https_download_into(std::string_view url, int file,
                                                             const HttpDownloadLimits& limits) {
  DownloadSink sink(file, limits.max_bytes);
  return download_into_sink(url, sink, limits);
}

}  // namespace vantrel::platform
