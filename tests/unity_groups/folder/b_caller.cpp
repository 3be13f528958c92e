// Names what a_helper.cpp keeps to itself: in one unit its call could bind
// to that helper.
long Scale(long value);

long Use() { return Scale(1L); }
