/*
 * Compiles the listed generator templates once for float vertices and uint32_t indices, so an
 * error in one of these bodies stops this unit even if nothing calls it. Each line must match its
 * template's parameter types, so a signature changed in a header has to change here too.
 */
#include "ShapeGenerator.hpp"
#include "ShapeGeneratorPolyhedra.hpp"

namespace Ovl::Base::VertexFactory::ShapeGenerator
{
	using ShapeF = Shape< float, uint32_t >;
	using OptionsF = ShapeBuilderOptions< float >;
	using Vector3F = Math::Vector< 3, float >;

	template ShapeF generateTriangle< float, uint32_t > (float, const OptionsF &);
	template ShapeF generateQuad< float, uint32_t > (float, float, const OptionsF &);
	template ShapeF generateCuboid< float, uint32_t > (float, float, float, const OptionsF &);
	// The maximum corner comes first; both corners share one type, so swapped arguments still
	// compile and turn the faces inside out.
	template ShapeF generateCuboid< float, uint32_t > (const Vector3F &, const Vector3F &, const OptionsF &);
	template ShapeF generateHollowedCube< float, uint32_t > (float, float, CapUVMapping, const OptionsF &);
	template ShapeF generatePlane< float, uint32_t > (float, float, uint32_t, uint32_t, const OptionsF &);
	template ShapeF generateSphere< float, uint32_t > (float, uint32_t, uint32_t, const OptionsF &);
	template ShapeF generateHemisphere< float, uint32_t > (float, uint32_t, uint32_t, const OptionsF &);
	// The second argument is the height of the band alone: radius 1 and height 2 reach from y = -2
	// to y = 2.
	template ShapeF generateCapsule< float, uint32_t > (float, float, uint32_t, uint32_t, const OptionsF &);
	template ShapeF generateCylinder< float, uint32_t > (float, float, float, uint32_t, uint32_t, CapUVMapping, const OptionsF &);
	template ShapeF generateDisk< float, uint32_t > (float, float, uint32_t, uint32_t, CapUVMapping, const OptionsF &);
	// Segments around the tube come before segments around the Y axis.
	template ShapeF generateTorus< float, uint32_t > (float, float, uint32_t, uint32_t, const OptionsF &);
	template ShapeF generateTube< float, uint32_t > (float, float, float, uint32_t, uint32_t, CapUVMapping, const OptionsF &);
	template ShapeF generateScreenQuad< float, uint32_t > ();
	template ShapeF generateTetrahedron< float, uint32_t > (float, const OptionsF &);
	template ShapeF generateOctahedron< float, uint32_t > (float, const OptionsF &);
	template ShapeF generateDodecahedron< float, uint32_t > (float, const OptionsF &);
	template ShapeF generateIcosahedron< float, uint32_t > (float, const OptionsF &);
	template ShapeF generateGeodesicSphere< float, uint32_t > (float, uint32_t, const OptionsF &);
}
