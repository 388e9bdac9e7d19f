#include "cmd/dorvelquib/commands.h"

#include <ostream>

#include "cmd/dorvelquib/check.h"

namespace dorvel::cmd {

namespace {

void PrintUsage(std::ostream& err) {
  err << "usage: dorvelquib <command> [arguments]\n\ncommands:\n";
  for (const Command& c : Commands()) {
    err << "  " << c.name;
    for (std::size_t i = c.name.size(); i < 10; ++i) err << ' ';
    err << c.summary << '\n';
  }
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"help", "print this help",
       [](std::span<const std::string>, std::ostream& out, std::ostream&) {
         PrintUsage(out);
         return 0;
       }},
      {"check", "parse and validate a .quib definition file", RunCheck},
  };
  return commands;
}

int Dispatch(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    PrintUsage(err);
    return 2;
  }
  for (const Command& c : Commands()) {
    if (c.name == args[0]) return c.run(args.subspan(1), out, err);
  }
  err << "dorvelquib: unknown command \"" << args[0] << "\"\n";
  PrintUsage(err);
  return 2;
}

}  // namespace dorvel::cmd
