// Entry point of the dorvelquib program.
#include <iostream>
#include <string>
#include <vector>

#include "cmd/dorvelquib/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return dorvel::cmd::Dispatch(args, std::cout, std::cerr);
}
