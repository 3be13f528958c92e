// A macro of its own.
#define WIDTH 4

int Area() { return WIDTH * WIDTH; }
