#pragma once
// Status: the result of an operation that can fail. Errors are values; no exceptions cross layers.
#include <cstdint>
#include <string>
#include <utility>

enum class StatusCode : uint8_t {
  Ok,
  NotFound,      // File or path does not exist.
  AccessDenied,  // Permission, read-only target, or a directory where a file was expected.
  IoError,       // Read or write failed, including a full device.
  Corrupt,       // The data is not what it claims to be.
  Unsupported,   // Valid request that this platform cannot carry out.
  InvalidArgument,
  Unavailable,  // A service the request needs (the sound output) does not answer or is missing.
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status ok() { return Status(); }
  static Status notFound(std::string message) { return {StatusCode::NotFound, std::move(message)}; }
  static Status accessDenied(std::string message) {
    return {StatusCode::AccessDenied, std::move(message)};
  }
  static Status ioError(std::string message) { return {StatusCode::IoError, std::move(message)}; }
  static Status corrupt(std::string message) { return {StatusCode::Corrupt, std::move(message)}; }
  static Status unsupported(std::string message) {
    return {StatusCode::Unsupported, std::move(message)};
  }
  static Status invalidArgument(std::string message) {
    return {StatusCode::InvalidArgument, std::move(message)};
  }
  static Status unavailable(std::string message) {
    return {StatusCode::Unavailable, std::move(message)};
  }

  bool isOk() const { return code_ == StatusCode::Ok; }
  explicit operator bool() const { return isOk(); }
  StatusCode code() const { return code_; }
  const std::string& message() const { return message_; }
  // Set by the file services: the DOS error number this failure maps to (2, 3, 5, ...), 0 if none.
  int dosError() const { return dosError_; }
  Status& withDosError(int error) {
    dosError_ = error;
    return *this;
  }

 private:
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}
  StatusCode code_ = StatusCode::Ok;
  std::string message_;
  int dosError_ = 0;
};
