// The per-thread waiter behind every blocking service of this layer.
#include "platform/dos/Dos.h"
