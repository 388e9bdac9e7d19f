// Included before every source of the test and benchmark binaries (cmake/dorvel.cmake): the
// folders they read their data from, defined in a small generated source of each binary so that
// no object depends on where the tree was cloned. A definition given on the command line wins.
#pragma once

extern "C" const char* const dorvel_testdata;     // the package's testdata folder
extern "C" const char* const dorvel_source_root;  // the root of the source tree

#ifndef DORVEL_TESTDATA
#define DORVEL_TESTDATA dorvel_testdata
#endif
#ifndef DORVEL_SOURCE_ROOT
#define DORVEL_SOURCE_ROOT dorvel_source_root
#endif
