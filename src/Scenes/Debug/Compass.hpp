#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Base/Math/Matrix.hpp"

namespace Ovl::Graphics
{
	class Renderer;
	class ViewMatricesInterface;

	namespace Geometry
	{
		class Interface;
	}

	namespace RenderTarget
	{
		class Abstract;
	}
}

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Tessaline
{
	class Program;
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class DeferredDestructor;
}

namespace Ovl::Scenes::Debug
{
	/**
	 * @brief Six coloured spheres 100 units from the eye along the world's six axis directions: they turn with the
	 * camera but never move with it, showing where the world axes point.
	 * @note create() and destroy() run on the thread that switches the display (the main thread), under the scene's
	 * exclusive lock; render() runs on the rendering thread and only reads. A compass is either complete or empty.
	 */
	class Compass final
	{
		public:

			using Matrix4 = Base::Math::Matrix< 4, float >;

			static constexpr auto TracerTag{"DebugCompass"};

			/** @brief The spheres' distance from the eye and their radius (about 9 degrees of view each). */
			static constexpr float LandmarkDistance{100.0F};
			static constexpr float SphereRadius{8.0F};

			/** @brief The spheres, in draw order: +X, +Y, +Z, −X, −Y, −Z. */
			static constexpr size_t LandmarkCount{6};

			/**
			 * @brief Builds the six spheres (kept in the resource manager under their names) and the gizmo program for the
			 * target. True when created, also when already created; false, traced, with the compass emptied otherwise.
			 */
			[[nodiscard]]
			bool create (Graphics::Renderer & renderer, Resources::Manager & resources, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept;

			/**
			 * @brief Empties the compass: the spheres and the program go to the renderer's deferred destructor, so that a
			 * frame still in flight keeps what it draws with; the geometries stay in the resource manager.
			 */
			void destroy () noexcept;

			/** @brief Draws the spheres that the device holds, with the view's projection and its rotation only; nothing unless created. */
			void render (const Vulkan::CommandBuffer & commandBuffer, const Graphics::ViewMatricesInterface & view) const noexcept;

			/**
			 * @brief The same with the view's state published for a frame (its read slot), which the rendering thread reads
			 * while the logics thread writes the next one.
			 */
			void render (const Vulkan::CommandBuffer & commandBuffer, const Graphics::ViewMatricesInterface & view, uint32_t readStateIndex) const noexcept;

			[[nodiscard]] bool isCreated () const noexcept { return m_created; }

			/** @brief The sphere of a landmark (null when empty or out of range). */
			[[nodiscard]] std::shared_ptr< Graphics::Geometry::Interface > sphere (size_t landmark) const noexcept;

			[[nodiscard]] const std::shared_ptr< Tessaline::Program > & program () const noexcept { return m_program; }

		private:

			/** @brief Draws the spheres with a projection and a view without translation. */
			void renderWith (const Vulkan::CommandBuffer & commandBuffer, const Matrix4 & projection, const Matrix4 & infinityView) const noexcept;

			std::array< std::shared_ptr< Graphics::Geometry::Interface >, LandmarkCount > m_spheres;
			std::shared_ptr< Tessaline::Program > m_program;
			/* The renderer's, given by create(): where destroy() retires the GPU objects. */
			Vulkan::DeferredDestructor * m_deferredDestructor{nullptr};
			bool m_created{false};
	};
}
