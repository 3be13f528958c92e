// A lower layer: calls a function of its own and a function of the layer
// above.
int Own(int x);
int Higher(int x);

int Own(int x) { return x + 1; }

int Low(int x) { return Own(x) + Higher(x); }
