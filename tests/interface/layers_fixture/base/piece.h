// A piece of the lowest layer.
