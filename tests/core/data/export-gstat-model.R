vgm(2, "Exp", 900, anis = c(120, 0.25), add.to = vgm(0.75, "Gau", 150, anis = c(30, 0.5), add.to = vgm(1, "Sph", 300, nugget = 0.5, anis = c(30, 0.5))))
