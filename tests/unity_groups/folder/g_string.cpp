// The same using-declaration as h_string.cpp.
#include <string>

using std::string;

string First() { return "first"; }
