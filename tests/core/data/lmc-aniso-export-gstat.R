# `data`: the points, a Spatial*DataFrame with a column per variable.
g <- gstat(NULL, "A", A ~ 1, data, model = vgm(0.29999999999999999, "Exp", 80, anis = c(30, 0.5), add.to = vgm(1, "Sph", 300, nugget = 0.10000000000000001, anis = c(30, 0.5))))
g <- gstat(g, "B", B ~ 1, data, model = vgm(0.40000000000000002, "Exp", 80, anis = c(30, 0.5), add.to = vgm(0.80000000000000004, "Sph", 300, nugget = 0.14999999999999999, anis = c(30, 0.5))))
g <- gstat(g, c("A", "B"), model = vgm(-0.10000000000000001, "Exp", 80, anis = c(30, 0.5), add.to = vgm(0.59999999999999998, "Sph", 300, nugget = 0.029999999999999999, anis = c(30, 0.5))))
