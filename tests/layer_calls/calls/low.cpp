// A lower layer: calls a function of its own, a function of the layer above
// and one of the layer above that the allow-list lets pass.
int Own(int x);
int Higher(int x);
int AllowedHigher(int x);

int Own(int x) { return x + 1; }

int Low(int x) { return Own(x) + Higher(x) + AllowedHigher(x); }
