// Uses a namespace at file level, which no other file does.
#include <string>

using namespace std;

string Text() { return "text"; }
