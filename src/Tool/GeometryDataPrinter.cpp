/*
 * Turns command-line arguments into a generated shape and prints its vertex and index buffers as
 * C++ array source. The constructor reads the options into members, and execute() then runs the
 * rest in order: generateShape() fills m_shape, printData() turns it into text, and the text goes
 * either to the tracer or to a freshly written header. printData() only reads m_shape, so the
 * shape has to be generated first. A shape that is not handled, one without triangles, or an
 * output file that cannot be opened makes execute() return false.
 */
#include "GeometryDataPrinter.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "Arguments.hpp"
#include "Base/String.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Base/VertexFactory/ShapeGeneratorPolyhedra.hpp"
#include "Tracer.hpp"

namespace Ovl::Tool
{
	namespace
	{
		using namespace Base::VertexFactory;

		/** @brief A decimal float; 0 when the text is not a finite number in range. */
		float
		readFloat (const std::string & text)
		{
			float value = 0.0F;
			const auto * end = text.data() + text.size();
			const auto [pointer, error] = std::from_chars(text.data(), end, value);

			// The whole text must be consumed, so "2.5" gives 2.5 but "2.5m" gives 0.
			// std::from_chars also accepts "inf" and "nan", which is why the finite test is
			// needed.
			return error == std::errc{} && pointer == end && std::isfinite(value) ? value : 0.0F;
		}

		/** @brief A decimal unsigned 32-bit number; 0 when the text is not one. */
		uint32_t
		readUnsigned (const std::string & text)
		{
			uint32_t value = 0;
			const auto * end = text.data() + text.size();
			const auto [pointer, error] = std::from_chars(text.data(), end, value);

			// A sign, a trailing character or an overflow all give 0: "-1", "12x" and "4294967296"
			// do.
			return error == std::errc{} && pointer == end ? value : 0;
		}
	}

	GeometryDataPrinter::GeometryDataPrinter (const Arguments & arguments)
	{
		if ( const auto value = arguments.get("-o", "--output-file"); value.has_value() )
		{
			m_outputFile = *value;
		}

		if ( const auto value = arguments.get("--shape"); value.has_value() && !value->empty() )
		{
			m_shapeType = Graphics::to_ShapeType(Base::String::ucfirst(*value));
		}

		if ( const auto value = arguments.get("--size"); value.has_value() && !value->empty() )
		{
			// An empty value keeps the member's initial size, whereas unreadable text replaces it
			// with 0. The length and quality below follow the same rule.
			m_size = readFloat(*value);
		}

		if ( const auto value = arguments.get("--length"); value.has_value() && !value->empty() )
		{
			m_length = readFloat(*value);
		}

		if ( const auto value = arguments.get("--quality"); value.has_value() && !value->empty() )
		{
			m_quality = readUnsigned(*value);
		}

		m_normals = arguments.isSwitchPresent("--enable-normals");
		m_tangentSpace = arguments.isSwitchPresent("--enable-tangent-space");
		m_textureCoordinates = arguments.isSwitchPresent("--enable-tex-coords");
		m_3DTextureCoordinates = arguments.isSwitchPresent("--enable-3d-tex-coords");
	}

	bool
	GeometryDataPrinter::generateShape ()
	{
		using Graphics::ShapeType;

		const ShapeBuilderOptions< float > options{};

		switch ( m_shapeType )
		{
			case ShapeType::ShapeTriangle :
				m_shape = ShapeGenerator::generateTriangle(m_size, options);
				return true;

			case ShapeType::Quad :
				m_shape = ShapeGenerator::generateQuad(m_size, 0.0F, options);
				return true;

			case ShapeType::Cube :
				m_shape = ShapeGenerator::generateCuboid(m_size, 0.0F, 0.0F, options);
				return true;

			case ShapeType::Sphere :
				m_shape = ShapeGenerator::generateSphere(m_size, m_quality, m_quality, options);
				return true;

			case ShapeType::GeodesicSphere :
				m_shape = ShapeGenerator::generateGeodesicSphere(m_size, m_quality, options);
				return true;

			case ShapeType::Cylinder :
				m_shape = ShapeGenerator::generateCylinder(m_size, m_size, m_length, m_quality, 1, ShapeGenerator::CapUVMapping::None, options);
				return true;

			case ShapeType::Cone :
				// A cone is the cylinder call with its second radius set to 0.
				m_shape = ShapeGenerator::generateCylinder(m_size, 0.0F, m_length, m_quality, 1, ShapeGenerator::CapUVMapping::None, options);
				return true;

			case ShapeType::Disk :
				m_shape = ShapeGenerator::generateDisk(m_size, m_size * 0.5F, m_quality, 1, ShapeGenerator::CapUVMapping::Planar, options);
				return true;

			case ShapeType::Torus :
				m_shape = ShapeGenerator::generateTorus(m_size, m_size * 0.5F, m_quality, m_quality, options);
				return true;

			case ShapeType::Hexahedron :
			{
				/* The cube inscribed in a sphere of radius size. */
				const float edge = (2.0F * m_size) / 1.7320508F;

				// A cube's half diagonal is edge·√3/2, so a size of 1 gives an edge of about
				// 1.1547 and corners at distance 1 from the centre.
				m_shape = ShapeGenerator::generateCuboid(edge, edge, edge, options);
				return true;
			}

			case ShapeType::Tetrahedron :
				m_shape = ShapeGenerator::generateTetrahedron(m_size, options);
				return true;

			case ShapeType::Octahedron :
				m_shape = ShapeGenerator::generateOctahedron(m_size, options);
				return true;

			case ShapeType::Dodecahedron :
				m_shape = ShapeGenerator::generateDodecahedron(m_size, options);
				return true;

			case ShapeType::Icosahedron :
				m_shape = ShapeGenerator::generateIcosahedron(m_size, options);
				return true;

			case ShapeType::Custom :
			case ShapeType::Arrow :
			case ShapeType::Axis :
				break;
		}

		// Reached from the three shapes that break out above, and from any value that matches no
		// case, since the switch has no default.
		TraceWarning{TracerTag} << "The shape '" << Graphics::to_cstring(m_shapeType) << "' is not handled !";

		return false;
	}

	std::string
	GeometryDataPrinter::printData () const
	{
		std::vector< float > vertices;
		std::vector< uint32_t > indices;

		// Tangent space takes precedence when both switches are given. On the next line, the 3D
		// switch has an effect only together with --enable-tex-coords.
		const auto normals = m_tangentSpace ? NormalType::TangentSpace : (m_normals ? NormalType::Normal : NormalType::None);
		const auto textureCoordinates = !m_textureCoordinates ? TextureCoordinatesType::None : (m_3DTextureCoordinates ? TextureCoordinatesType::UVW : TextureCoordinatesType::UV);

		const auto elementCount = static_cast< size_t >(m_shape.createIndexedVertexBuffer(vertices, indices, normals, textureCoordinates, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None));
		// The element count is the number of floats per vertex, so 24 floats at 3 per vertex make
		// 8 vertices. A count of 0 is caught before the division.
		const auto vertexCount = elementCount == 0 ? size_t{0} : vertices.size() / elementCount;

		std::ostringstream text;
		text << "const uint32_t vertexElementCount = " << elementCount << ";\n";
		text << "const uint32_t vertexCount = " << vertexCount << ";\n\n";
		text << "const std::array< float, " << elementCount * vertexCount << " > vertices{\n";

		for ( size_t vertex = 0; vertex < vertexCount; ++vertex )
		{
			text << '\t';

			for ( size_t element = 0; element < elementCount; ++element )
			{
				text << vertices[vertex * elementCount + element] << ", ";
			}

			text << '\n';
		}

		text << "};\n\n";
		text << "const std::array< uint32_t, " << indices.size() << " > indices{\n";

		// Testing index + 2 avoids subtracting from an unsigned size, which would wrap on an empty
		// list.
		for ( size_t index = 0; index + 2 < indices.size(); index += 3 )
		{
			text << '\t' << indices[index] << ", " << indices[index + 1] << ", " << indices[index + 2] << ", \n";
		}

		text << "};\n\n";

		return text.str();
	}

	bool
	GeometryDataPrinter::execute ()
	{
		TraceInfo{TracerTag} << "Execution shape generation ...";

		if ( !this->generateShape() )
		{
			return false;
		}

		// generateShape() returns true for every shape it dispatches without looking at the
		// result, so an empty one is caught here.
		if ( m_shape.triangles().empty() )
		{
			TraceError{TracerTag} << "Invalid shape produced !";

			return false;
		}

		if ( m_outputFile.empty() )
		{
			TraceInfo{TracerTag} << "\n\n" << this->printData() << "\n";

			// Must stay after the trace above, because the tracer itself carries the data in this
			// branch.
			Tracer::getInstance().disableTracer(true);

			return true;
		}

		std::ofstream file{m_outputFile, std::ios::out | std::ios::trunc};

		if ( !file.is_open() )
		{
			TraceError{TracerTag} << "Unable to open file '" << m_outputFile << "' !";

			return false;
		}

		// The file needs these includes because the printed arrays use uint32_t and std::array;
		// the traced text goes without them.
		file << "#pragma once\n\n#include <cstdint>\n#include <array>\n\n" << this->printData();
		file.close();

		Tracer::getInstance().disableTracer(true);

		return true;
	}
}
