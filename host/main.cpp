#include "application.h"

int main(int argc, char** argv) { return saku::runApplication(argc, argv); }
