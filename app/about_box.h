#pragma once
void aboutBox();
