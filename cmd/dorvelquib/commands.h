// The command-line dispatcher of the dorvelquib program.
#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel::cmd {

struct Command {
  std::string_view name;
  std::string_view summary;
  // Runs the command with the arguments after its name; returns the exit code.
  std::function<int(std::span<const std::string> args, std::ostream& out, std::ostream& err)> run;
};

// Every command the program knows, in the order the usage lists them.
const std::vector<Command>& Commands();

// Dispatches argv (without the program name). An empty or unknown command prints the usage to
// err and returns 2.
int Dispatch(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace dorvel::cmd
