#include "Lib/Download/yObject.h"

bool IsEndState(TyaPersistentState AState) { return AState == ypsFinished || AState == ypsFailed; }
