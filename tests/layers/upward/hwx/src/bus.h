// A platform header.
#pragma once
