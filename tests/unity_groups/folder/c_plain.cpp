// Names nothing the others keep to themselves.
int Plain() { return 1; }
