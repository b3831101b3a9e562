// Start-up of the door after the modules' initialisation.
#pragma once

void door_startup();
