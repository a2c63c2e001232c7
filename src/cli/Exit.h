// How a command of the companion ends early, and the exit status each way gives.
#pragma once

#include <stdexcept>
#include <string>

namespace murvel::cli {

/// Exit statuses: done; a refusal or an error result; a command line that does not read.
/// An interrupted question ends with 128 + the signal's number.
inline constexpr int exitOk = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;

/// The command line does not fit the command; the message says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The command could not do its work; the message is for the person, complete.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// "--help" was given to `command` (a command or tool name; empty for the whole program).
class HelpRequested : public std::runtime_error {
 public:
  explicit HelpRequested(std::string command) : std::runtime_error("help"), command_(std::move(command)) {}
  const std::string& command() const { return command_; }

 private:
  std::string command_;
};

/// The person interrupted a question at the terminal with this signal.
class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal) : std::runtime_error("interrupted"), signal_(signal) {}
  int signal() const { return signal_; }

 private:
  int signal_;
};

/// Standard output went away (a closed pipe); nothing more can be said there.
class OutputClosed : public std::runtime_error {
 public:
  OutputClosed() : std::runtime_error("standard output closed") {}
};

}  // namespace murvel::cli
