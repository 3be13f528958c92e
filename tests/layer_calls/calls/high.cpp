// A higher layer: calls down, and defines the functions the lower one calls.
int Low(int x);
int Higher(int x);
int AllowedHigher(int x);

int Higher(int x) { return x * 2; }

int AllowedHigher(int x) { return x * 3; }

int High(int x) { return Low(x) + 1; }
