// Platform services: the only code that talks to SDL (usage manual to come).
#pragma once
