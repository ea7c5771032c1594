# `data`: the points, a Spatial*DataFrame with a column per variable.
g <- gstat(NULL, "Cd", Cd ~ 1, data, model = vgm(0.5, "Exp", 1000, add.to = vgm(1, "Sph", 300, nugget = 0.25)))
g <- gstat(g, "Ni", Ni ~ 1, data, model = vgm(0.625, "Exp", 1000, add.to = vgm(0.75, "Sph", 300, nugget = 0.5)))
g <- gstat(g, c("Cd", "Ni"), model = vgm(-0.25, "Exp", 1000, add.to = vgm(0.5, "Sph", 300, nugget = 0.125)))
