// File names as the window program takes them. Its toolkit port converts
// names with a converter that maps bytes not valid in the character set to
// characters of their own and back, so any name the system holds opens; the
// command-line program installs the same one for the names it is given.
#pragma once

// Makes wxConvFileName (wxConvFile) that converter, for the character set
// G_FILENAME_ENCODING names, else the locale's, with UTF-8 in place of
// plain ASCII. Call once the toolkit is initialised.
void UseWindowProgramFileNames();
