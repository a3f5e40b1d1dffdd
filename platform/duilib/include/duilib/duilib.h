// The window toolkit: include this one header.
#pragma once

#include "duilib/animation.h"
#include "duilib/builder.h"
#include "duilib/container.h"
#include "duilib/control.h"
#include "duilib/controls.h"
#include "duilib/define.h"
#include "duilib/edit.h"
#include "duilib/folder_dialog.h"
#include "duilib/manager.h"
#include "duilib/resource.h"
#include "duilib/window.h"
