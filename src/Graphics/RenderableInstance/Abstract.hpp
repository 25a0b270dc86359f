#pragma once

#include <cstdint>

namespace Ovl::Graphics::Renderable
{
	class Abstract;
}

namespace Ovl::Graphics::RenderableInstance
{
	/** @brief An instance of a renderable placed in a scene; the pipelines read its flag word. */
	class Abstract
	{
		public:

			/** @brief The instance is lit. */
			static constexpr uint32_t EnableLighting{0x4};
			/** @brief The instance is drawn at infinite distance (motion vectors use the view-projection at infinity). */
			static constexpr uint32_t UseInfinityView{0x20};
			/** @brief The instance's pipelines do not test depth. */
			static constexpr uint32_t DisableDepthTest{0x40};
			/** @brief The instance's pipelines do not write depth. */
			static constexpr uint32_t DisableDepthWrite{0x80};
			/** @brief The previous-frame model matrices are kept (the instance vertex buffer also carries them). */
			static constexpr uint32_t KeepPreviousModelMatrices{0x2000};

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			virtual ~Abstract () = default;

			[[nodiscard]]
			uint32_t flags () const noexcept { return m_flags; }

			[[nodiscard]]
			bool isFlagEnabled (uint32_t flag) const noexcept { return (m_flags & flag) != 0; }

			void enableFlag (uint32_t flag) noexcept { m_flags |= flag; }

			void disableFlag (uint32_t flag) noexcept { m_flags &= ~flag; }

			/** @brief The renderable the instance places; null when it has none. */
			[[nodiscard]]
			virtual const Renderable::Abstract * renderable () const noexcept = 0;

			/** @brief Whether the model matrices come from an instance vertex buffer (instancing). */
			[[nodiscard]]
			virtual bool useModelVertexBufferObject () const noexcept = 0;

		protected:

			explicit Abstract (uint32_t flags = 0) noexcept : m_flags{flags} { }

		private:

			uint32_t m_flags;
	};
}
