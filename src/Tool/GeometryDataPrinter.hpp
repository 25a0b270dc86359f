#pragma once

#include <cstdint>
#include <string>

#include "Base/VertexFactory/Shape.hpp"
#include "Graphics/Types.hpp"
#include "ToolInterface.hpp"

namespace Ovl
{
	class Arguments;
}

namespace Ovl::Tool
{
	/**
	 * @brief Generates a procedural shape and writes its interleaved vertex array and its index array as a C++ header:
	 * to the trace output, or to "--output-file"/"-o". Options: "--shape", "--size", "--length", "--quality",
	 * "--enable-normals", "--enable-tangent-space", "--enable-tex-coords", "--enable-3d-tex-coords".
	 */
	class GeometryDataPrinter final : public ToolInterface
	{
		public:

			static constexpr auto TracerTag{"GeometryDataPrinter"};

			/** @brief Reads the options; a value that does not read as a number gives 0, an option without a value keeps its default. */
			explicit GeometryDataPrinter (const Arguments & arguments);

			/** @brief Generates and writes the shape; false (traced) for an unhandled type, an empty shape or an unwritable file. */
			bool execute () override;

			/** @brief The header text of the generated shape. */
			[[nodiscard]]
			std::string printData () const;

			[[nodiscard]]
			Graphics::ShapeType shapeType () const noexcept { return m_shapeType; }

			[[nodiscard]]
			float size () const noexcept { return m_size; }

			[[nodiscard]]
			float length () const noexcept { return m_length; }

			[[nodiscard]]
			uint32_t quality () const noexcept { return m_quality; }

			[[nodiscard]]
			const Base::VertexFactory::Shape< float, uint32_t > & shape () const noexcept { return m_shape; }

		private:

			/** @brief The shape of the options; false (traced) for a type without a generator. */
			bool generateShape ();

			std::string m_outputFile;
			Base::VertexFactory::Shape< float, uint32_t > m_shape;
			Graphics::ShapeType m_shapeType{Graphics::ShapeType::Cube};
			float m_size{1.0F};
			float m_length{4.0F};
			uint32_t m_quality{8};
			bool m_normals{false};
			bool m_tangentSpace{false};
			bool m_textureCoordinates{false};
			bool m_3DTextureCoordinates{false};
	};
}
