// A higher layer: calls down, and defines the function the lower one calls.
int Low(int x);
int Higher(int x);

int Higher(int x) { return x * 2; }

int High(int x) { return Low(x) + 1; }
