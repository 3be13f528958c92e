// The same using-declaration as g_string.cpp.
#include <string>

using std::string;

string Second() { return "second"; }
