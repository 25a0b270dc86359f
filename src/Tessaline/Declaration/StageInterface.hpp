#pragma once

#include <cstdint>
#include <string>

#include "Graphics/Types.hpp"
#include "Interface.hpp"

namespace Ovl::Tessaline::Declaration
{
	/** @brief The GLSL type of the input attribute of a vertex attribute slot ("vec3", "mat4", ...); nullptr past the last slot. */
	[[nodiscard]]
	const char * getVertexAttributeVariableType (Graphics::VertexAttributeType type) noexcept;

	/** @brief The GLSL name of the input attribute of a vertex attribute slot ("vaVertex", ...); nullptr past the last slot. */
	[[nodiscard]]
	const char * getVertexAttributeVariableName (Graphics::VertexAttributeType type) noexcept;

	/** @brief A vertex input attribute; its location is the value of the vertex attribute slot it carries. */
	class InputAttribute final : public Interface
	{
		public:

			InputAttribute (uint32_t location, const char * type, const char * name, uint32_t arraySize = 0)
				: m_location{location}, m_type{ownText(type)}, m_name{ownText(name)}, m_arraySize{arraySize}
			{

			}

			/** @brief The attribute of a vertex attribute slot, with the type and name of the slot. */
			explicit InputAttribute (Graphics::VertexAttributeType type)
				: InputAttribute{static_cast< uint32_t >(type), getVertexAttributeVariableType(type), getVertexAttributeVariableName(type)}
			{

			}

			/** @brief Whether the attribute is fed per instance (model matrix, normal model matrix, sprite position or scaling). */
			[[nodiscard]]
			bool isModelMatricesVBOAttribute () const noexcept;

			[[nodiscard]]
			bool isValid () const override { return !m_type.empty() && !m_name.empty(); }

			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			std::string sourceCode () const override;

			[[nodiscard]]
			uint32_t location () const noexcept { return m_location; }

			[[nodiscard]]
			const char * type () const noexcept { return textOrNull(m_type); }

			[[nodiscard]]
			uint32_t arraySize () const noexcept { return m_arraySize; }

		private:

			uint32_t m_location;
			std::string m_type;
			std::string m_name;
			uint32_t m_arraySize;
	};

	/** @brief The common form of stage inputs and outputs: array size -1 unsized, a positive value fixed, else none. */
	class AbstractStageVariable : public Interface
	{
		public:

			[[nodiscard]]
			bool isValid () const override { return !m_type.empty() && !m_name.empty(); }

			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			uint32_t location () const noexcept { return m_location; }

			[[nodiscard]]
			const char * type () const noexcept { return textOrNull(m_type); }

			[[nodiscard]]
			const char * interpolation () const noexcept { return textOrNull(m_interpolation); }

			[[nodiscard]]
			int32_t arraySize () const noexcept { return m_arraySize; }

		protected:

			AbstractStageVariable (uint32_t location, const char * type, const char * name, const char * interpolation, int32_t arraySize)
				: m_location{location}, m_type{ownText(type)}, m_name{ownText(name)}, m_interpolation{ownText(interpolation)}, m_arraySize{arraySize}
			{

			}

			[[nodiscard]]
			std::string render (const char * direction) const;

		private:

			uint32_t m_location;
			std::string m_type;
			std::string m_name;
			std::string m_interpolation;
			int32_t m_arraySize;
	};

	/** @brief A value received from the previous stage. */
	class StageInput final : public AbstractStageVariable
	{
		public:

			StageInput (uint32_t location, const char * type, const char * name, const char * interpolation = nullptr, int32_t arraySize = 0)
				: AbstractStageVariable{location, type, name, interpolation, arraySize}
			{

			}

			[[nodiscard]]
			std::string sourceCode () const override { return this->render("in"); }
	};

	/** @brief A value passed to the next stage. */
	class StageOutput final : public AbstractStageVariable
	{
		public:

			StageOutput (uint32_t location, const char * type, const char * name, const char * interpolation = nullptr, int32_t arraySize = 0)
				: AbstractStageVariable{location, type, name, interpolation, arraySize}
			{

			}

			[[nodiscard]]
			std::string sourceCode () const override { return this->render("out"); }
	};

	/** @brief A colour output of the fragment stage. */
	class OutputFragment final : public Interface
	{
		public:

			OutputFragment (uint32_t location, const char * type, const char * name) : m_location{location}, m_type{ownText(type)}, m_name{ownText(name)} { }

			[[nodiscard]]
			bool isValid () const override { return !m_type.empty() && !m_name.empty(); }

			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			std::string sourceCode () const override;

			[[nodiscard]]
			uint32_t location () const noexcept { return m_location; }

			[[nodiscard]]
			const char * type () const noexcept { return textOrNull(m_type); }

		private:

			uint32_t m_location;
			std::string m_type;
			std::string m_name;
	};

	/** @brief The input primitive of a geometry or tessellation stage. */
	class InputPrimitive final : public Interface
	{
		public:

			enum class Primitive : uint8_t
			{
				Points = 0,
				Lines = 1,
				LinesAdjacency = 2,
				Triangles = 3,
				TrianglesAdjacency = 4
			};

			explicit InputPrimitive (Primitive primitive) noexcept : m_primitive{primitive} { }

			[[nodiscard]]
			bool isValid () const override { return true; }

			/** @brief The GLSL word of the primitive; nullptr for an unknown value. */
			[[nodiscard]]
			const char * name () const override;

			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			std::string sourceCode () const override;

			[[nodiscard]]
			Primitive primitive () const noexcept { return m_primitive; }

		private:

			Primitive m_primitive;
	};

	/** @brief The output primitive of a geometry or tessellation stage with its maximum vertex count. */
	class OutputPrimitive final : public Interface
	{
		public:

			enum class Primitive : uint8_t
			{
				Points = 0,
				LineStrip = 1,
				TriangleStrip = 2
			};

			OutputPrimitive (Primitive primitive, uint32_t maxVertices) noexcept : m_primitive{primitive}, m_maxVertices{maxVertices} { }

			[[nodiscard]]
			bool isValid () const override { return m_maxVertices != 0; }

			/** @brief The GLSL word of the primitive; nullptr for an unknown value. */
			[[nodiscard]]
			const char * name () const override;

			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			std::string sourceCode () const override;

			[[nodiscard]]
			Primitive primitive () const noexcept { return m_primitive; }

			[[nodiscard]]
			uint32_t maxVertices () const noexcept { return m_maxVertices; }

		private:

			Primitive m_primitive;
			uint32_t m_maxVertices;
	};
}
