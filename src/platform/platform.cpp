#include "platform/kplatform.h"
