#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Graphics/Types.hpp"
#include "Graphics/VertexBufferFormat.hpp"
#include "ServiceInterface.hpp"

namespace Ovl::Tessaline
{
	class VertexShader;
}

namespace Ovl::Graphics
{
	namespace Geometry
	{
		class Interface;
	}

	/**
	 * @brief Builds the vertex input layout of a program from the attributes its vertex stage declares and the flags of
	 * the geometry it draws: binding 0 is the geometry's interleaved buffer (attributes the stage does not read are
	 * skipped), binding 1 the per-instance buffer of an instancing stage.
	 * @note Any thread: one mutex serialises the builds. The binding operations act on the format under construction and
	 * are called by a build while it holds the mutex.
	 */
	class VertexBufferFormatManager final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"VertexBufferFormatManagerService"};

			VertexBufferFormatManager () noexcept;

			~VertexBufferFormatManager () override = default;

			VertexBufferFormatManager (const VertexBufferFormatManager & copy) = delete;
			VertexBufferFormatManager (VertexBufferFormatManager && other) = delete;
			VertexBufferFormatManager & operator= (const VertexBufferFormatManager & copy) = delete;
			VertexBufferFormatManager & operator= (VertexBufferFormatManager && other) = delete;

			/** @brief Traces every format built. */
			void enableShowInformation (bool state) noexcept { m_showInformation = state; }

			/** @brief The format of the stage drawn with the geometry; empty (Error naming both) when the geometry lacks an attribute the stage reads. */
			[[nodiscard]]
			std::shared_ptr< VertexBufferFormat > getVertexBufferFormat (const Tessaline::VertexShader & vertexShader, const Geometry::Interface & geometry);

			/** @brief The same for a vertex buffer described by a topology and geometry flags. */
			[[nodiscard]]
			std::shared_ptr< VertexBufferFormat > getVertexBufferFormat (const Tessaline::VertexShader & vertexShader, Topology topology, uint32_t geometryFlags);

			/** @brief Which attributes of a buffer with these flags the format reads: "[n:name]" when read, "{n:name}" when skipped. */
			[[nodiscard]]
			static std::string getVertexBufferObjectUsage (uint32_t geometryFlags, const VertexBufferFormat & format);

			/** @brief The same for a geometry; also checks its vertex buffer's element count against the flags (Error). */
			[[nodiscard]]
			static std::string getVertexBufferObjectUsage (const Geometry::Interface & geometry, const VertexBufferFormat & format);

			/** @brief The formats built so far, in build order. */
			[[nodiscard]]
			size_t builtFormatCount () const;

			/* The binding operations of a build. */

			/** @brief Starts a binding at offset 0; false (Error) without a format under construction or for a known index. */
			bool beginBinding (uint32_t binding) noexcept;

			/** @brief Declares an attribute at the cursor and advances it; false without a format under construction. */
			bool declareAttribute (VertexAttributeType type) noexcept;

			/** @brief Skips an attribute's bytes without declaring it. */
			void declareJump (VertexAttributeType type) noexcept;

			/** @brief Closes the binding with its stride, topology and flags; false without a format under construction. */
			bool endBinding (Topology topology, uint32_t bindingFlags) noexcept;

		private:

			/* What a build reads of the geometry: its flags, its topology and, for messages, its name. */
			struct Source
			{
				uint32_t flags;
				Topology topology;
				const std::string * geometryName;
			};

			bool onInitialize () override { return true; }

			bool onTerminate () override;

			std::shared_ptr< VertexBufferFormat > build (const Tessaline::VertexShader & vertexShader, const Source & source);

			bool declareGeometryAttributes (const Tessaline::VertexShader & vertexShader, const Source & source);

			bool declareInstanceAttributes (const Tessaline::VertexShader & vertexShader);

			/* Declares an optional attribute when the stage reads it and the buffer has it; skips its stored bytes when only the buffer has it. */
			bool declareOptional (const Tessaline::VertexShader & vertexShader, const Source & source, VertexAttributeType type, bool present, uint32_t storedBytes, const char * need) noexcept;

			void resetCursor () noexcept;

			mutable std::mutex m_access;
			std::vector< std::shared_ptr< VertexBufferFormat > > m_formats;
			std::shared_ptr< VertexBufferFormat > m_current;
			uint32_t m_binding{0};
			uint32_t m_offset{0};
			size_t m_elementCount{0};
			bool m_showInformation{false};
	};
}
