#pragma once
// Pause, resume and cancel of the running download.

#include "shell/app_handle.h"

namespace tl {

void pause_download(shell::AppHandle& app);
void resume_download();
void cancel_download();  // returns at least 500 ms after the call

}  // namespace tl
