// Names e_macro.cpp's macro as a name of its own.
int WIDTH() { return 3; }
