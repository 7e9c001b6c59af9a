# The resize bands of a frameless window (the Linux counterpart of the Windows
# border child and frame), part of the GTK platform layer.
target_sources(marlo_gtk PRIVATE gtk_resize_edges.cpp)
