/* A shared library without the functions of the one it stands in for. */
int clipvoice_empty_lib;
