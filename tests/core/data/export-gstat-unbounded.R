vgm(2, "Pow", 2, nugget = 1)
vgm(2, "Lin", 0, nugget = 1)
