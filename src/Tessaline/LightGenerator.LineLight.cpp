#include "LightGenerator.hpp"

#include "FragmentShader.hpp"

namespace Ovl::Tessaline
{
	using Declaration::Function;

	bool
	LightGenerator::generateLineLightFunctions (FragmentShader & fragmentShader)
	{
		/* The antiderivatives along the line, d its distance to the shading point and l the abscissa:
		 * ltcFpo = ∫ 2d / (d² + l²)² dl and ltcFwt = ∫ 2d l / (d² + l²)² dl. */
		Function fpo{"ltcFpo", "float"};
		fpo.addInParameter("float", "d");
		fpo.addInParameter("float", "l");
		fpo.addInstruction("\treturn l / (d * (d * d + l * l)) + atan(l / d) / (d * d);\n");

		Function fwt{"ltcFwt", "float"};
		fwt.addInParameter("float", "d");
		fwt.addInParameter("float", "l");
		fwt.addInstruction("\treturn l * l / (d * (d * d + l * l));\n");

		Function diffuse{"ltcLineDiffuse", "float"};
		diffuse.addInParameter("vec3", "a");
		diffuse.addInParameter("vec3", "b");
		diffuse.addInstruction(
			"\tvec3 p1 = a;\n"
			"\tvec3 p2 = b;\n\n"
			"\tif ( p1.z <= 0.0 && p2.z <= 0.0 )\n"
			"\t{\n"
			"\t\treturn 0.0;\n"
			"\t}\n\n"
			"\t/* Clipped at the horizon: the point of the segment at z = 0. */\n"
			"\tif ( p1.z < 0.0 )\n"
			"\t{\n"
			"\t\tp1 = (p1 * p2.z - p2 * p1.z) / (p2.z - p1.z);\n"
			"\t}\n\n"
			"\tif ( p2.z < 0.0 )\n"
			"\t{\n"
			"\t\tp2 = (-p1 * p2.z + p2 * p1.z) / (-p2.z + p1.z);\n"
			"\t}\n\n"
			"\tconst vec3 segment = p2 - p1;\n"
			"\tconst float segmentLength = length(segment);\n\n"
			"\tif ( segmentLength < 1.0e-6 )\n"
			"\t{\n"
			"\t\treturn 0.0;\n"
			"\t}\n\n"
			"\tconst vec3 wt = segment / segmentLength;\n"
			"\tconst float l1 = dot(p1, wt);\n"
			"\tconst float l2 = dot(p2, wt);\n"
			"\tconst vec3 po = p1 - l1 * wt;\n"
			"\tconst float d = max(length(po), 1.0e-4);\n\n"
			"\treturn ((ltcFpo(d, l2) - ltcFpo(d, l1)) * po.z + (ltcFwt(d, l2) - ltcFwt(d, l1)) * wt.z) / 3.14159265;\n");

		Function integral{"ltcLineIntegral", "float"};
		integral.addInParameter("mat3", "inverseMatrix");
		integral.addInParameter("mat3", "cofactor");
		integral.addInParameter("vec3", "p1");
		integral.addInParameter("vec3", "p2");
		/* The cofactor-transformed plane normal corrects the integral for the width change of the transformed segment. */
		integral.addInstruction(
			"\tconst vec3 orthogonal = cross(p1, p2);\n"
			"\tconst float orthogonalLength = length(orthogonal);\n\n"
			"\tif ( orthogonalLength < 1.0e-8 ) { return 0.0; }\n\n"
			"\treturn ltcLineDiffuse(inverseMatrix * p1, inverseMatrix * p2) / length(cofactor * (orthogonal / orthogonalLength));\n");

		return fragmentShader.declare(fpo) && fragmentShader.declare(fwt) && fragmentShader.declare(diffuse) && fragmentShader.declare(integral);
	}
}
