// The signals the slices follow (the header holds them).
#include "store/StoreEvents.hpp"
