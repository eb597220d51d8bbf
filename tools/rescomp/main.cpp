// rescomp: compiles the resource manifest into the table that the viewer carries.

#include <iostream>
#include <string>
#include <vector>

#include "ResourceCompiler.h"

int main(int argc, char** argv) {
  return rescomp::RunCompiler(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
}
