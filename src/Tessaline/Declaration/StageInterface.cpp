/*
 * Renders the interface of shader stages as GLSL text: vertex attributes, values passed between
 * stages, fragment outputs and primitive layouts. Vertex attributes draw their type and name from
 * one table indexed by slot, and per-instance attributes are recognised through the same table.
 * Each sourceCode() builds one line ending in a semicolon and a newline from the stored fields,
 * without consulting isValid(), so callers check that first.
 */
#include "StageInterface.hpp"

#include <array>
#include <string_view>

namespace Ovl::Tessaline::Declaration
{
	namespace
	{
		struct AttributeVariable
		{
			const char * type;
			const char * name;
		};

		// The row index is the slot value, so the order must follow Graphics::VertexAttributeType.
		// A matrix attribute takes one location per column, hence four rows for a mat4 and three
		// for a mat3, all under one name. Rows missing at the end would still compile and hold
		// null pointers.
		constexpr std::array< AttributeVariable, Graphics::VertexAttributeTypeCount > AttributeVariables{{
			{"vec3", "vaVertex"},
			{"vec3", "vaTangent"},
			{"vec3", "vaBinormal"},
			{"vec3", "vaNormal"},
			{"vec2", "va2DTexCoord0"},
			{"vec3", "va3DTexCoord0"},
			{"vec2", "va2DTexCoord1"},
			{"vec3", "va3DTexCoord1"},
			{"vec4", "vaColor"},
			{"mat4", "vaModelMatrix"},
			{"mat4", "vaModelMatrix"},
			{"mat4", "vaModelMatrix"},
			{"mat4", "vaModelMatrix"},
			{"mat3", "vaNormalModelMatrix"},
			{"mat3", "vaNormalModelMatrix"},
			{"mat3", "vaNormalModelMatrix"},
			{"vec3", "vaModelPosition"},
			{"vec3", "vaModelScaling"},
			{"vec4", "vaBoneInfluence"},
			{"vec4", "vaBoneWeight"},
			{"mat4", "vaPreviousModelMatrix"},
			{"mat4", "vaPreviousModelMatrix"},
			{"mat4", "vaPreviousModelMatrix"},
			{"mat4", "vaPreviousModelMatrix"}
		}};
	}

	const char *
	getVertexAttributeVariableType (Graphics::VertexAttributeType type) noexcept
	{
		const auto index = static_cast< size_t >(type);

		return index < AttributeVariables.size() ? AttributeVariables[index].type : nullptr;
	}

	const char *
	getVertexAttributeVariableName (Graphics::VertexAttributeType type) noexcept
	{
		const auto index = static_cast< size_t >(type);

		return index < AttributeVariables.size() ? AttributeVariables[index].name : nullptr;
	}

	bool
	InputAttribute::isModelMatricesVBOAttribute () const noexcept
	{
		using enum Graphics::VertexAttributeType;

		// The match is by name, not location, so any slot that shares "vaModelMatrix" qualifies
		// through the single ModelMatrix entry.
		for ( const auto type : {ModelMatrix, NormalModelMatrix, ModelPosition, ModelScaling} )
		{
			if ( m_name == getVertexAttributeVariableName(type) )
			{
				return true;
			}
		}

		return false;
	}

	std::string
	InputAttribute::sourceCode () const
	{
		// Slot 8, for example, gives "layout (location = 8) in vec4 vaColor;".
		std::string code = "layout (location = " + std::to_string(m_location) + ") in " + m_type + ' ' + m_name;

		if ( m_arraySize != 0 )
		{
			code += '[' + std::to_string(m_arraySize) + ']';
		}

		return code + ";\n";
	}

	std::string
	AbstractStageVariable::render (const char * direction) const
	{
		std::string code = "layout (location = " + std::to_string(m_location) + ") ";

		// The qualifier goes before the direction, as in "layout (location = 2) flat in int id[];"
		// for an array size of -1.
		if ( !m_interpolation.empty() )
		{
			code += m_interpolation + ' ';
		}

		code += std::string{direction} + ' ' + m_type + ' ' + m_name;

		if ( m_arraySize == -1 )
		{
			code += "[]";
		}
		else if ( m_arraySize > 0 )
		{
			code += '[' + std::to_string(m_arraySize) + ']';
		}

		return code + ";\n";
	}

	std::string
	OutputFragment::sourceCode () const
	{
		return "layout (location = " + std::to_string(m_location) + ") out " + m_type + ' ' + m_name + ";\n";
	}

	const char *
	InputPrimitive::name () const
	{
		switch ( m_primitive )
		{
			case Primitive::Points :
				return "points";

			case Primitive::Lines :
				return "lines";

			case Primitive::LinesAdjacency :
				return "lines_adjacency";

			case Primitive::Triangles :
				return "triangles";

			case Primitive::TrianglesAdjacency :
				return "triangles_adjacency";
		}

		// Reached only by a value outside the enumeration, such as one made by a cast.
		return nullptr;
	}

	std::string
	InputPrimitive::sourceCode () const
	{
		return "layout (" + ownText(this->name()) + ") in;\n";
	}

	const char *
	OutputPrimitive::name () const
	{
		switch ( m_primitive )
		{
			case Primitive::Points :
				return "points";

			case Primitive::LineStrip :
				return "line_strip";

			case Primitive::TriangleStrip :
				return "triangle_strip";
		}

		return nullptr;
	}

	std::string
	OutputPrimitive::sourceCode () const
	{
		// A triangle strip of at most 4 vertices gives "layout (triangle_strip, max_vertices = 4)
		// out;".
		return "layout (" + ownText(this->name()) + ", max_vertices = " + std::to_string(m_maxVertices) + ") out;\n";
	}
}
