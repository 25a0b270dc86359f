#include "Types.hpp"

#include <array>
#include <string>

#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr std::array< const char *, 17 > ShapeTypeNames{
			"Custom", "ShapeTriangle", "Quad", "Cube", "Sphere", "GeodesicSphere", "Cylinder", "Cone", "Disk", "Torus",
			"Tetrahedron", "Hexahedron", "Octahedron", "Dodecahedron", "Icosahedron", "Arrow", "Axis"};
	}

	const char *
	to_cstring (ShapeType type) noexcept
	{
		const auto index = static_cast< size_t >(type);

		return index < ShapeTypeNames.size() ? ShapeTypeNames[index] : "Unknown";
	}

	ShapeType
	to_ShapeType (std::string_view name)
	{
		for ( size_t index = 0; index < ShapeTypeNames.size(); ++index )
		{
			if ( name == ShapeTypeNames[index] )
			{
				return static_cast< ShapeType >(index);
			}
		}

		TraceError{"Graphics::Types"} << "to_ShapeType() : Unknown '" << std::string{name} << "' type ! Returning 'Cube' by default.";

		return ShapeType::Cube;
	}
}
