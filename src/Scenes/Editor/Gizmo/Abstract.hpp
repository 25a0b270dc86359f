#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/PixelFactory/Color.hpp"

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
}

namespace Ovl::Scenes::Editor::Gizmo
{
	/** @brief The sub-element ids a hit test answers. */
	enum SubElement : uint8_t
	{
		None = 0,
		AxisX = 1,
		AxisY = 2,
		AxisZ = 3,
		/** @brief The Scale gizmo's centre: every axis at once. */
		Centre = 4
	};

	/**
	 * @brief A transform gizmo at the editor's selection: coloured pieces of generated geometry drawn with the gizmo
	 * program, a frame and a screen scale set each logic cycle, and hit tests of pointer rays against world-aligned boxes.
	 * @note create(), destroy() and hitTest() run on the main thread; the editor writes the frame and screen scale on the
	 * logics thread and the hovered id on the main thread; render() runs on the rendering thread. A gizmo that is not
	 * created draws nothing and hits nothing. The frame, screen scale and hovered id survive destroy().
	 */
	class Abstract
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Matrix4 = Base::Math::Matrix< 4, float >;
			using Frame = Base::Math::CartesianFrame< float >;
			using Segment = Base::Math::Space3D::Segment< float >;
			using Box = Base::Math::Space3D::AACuboid< float >;

			/** @brief The smallest field of view (radians) and camera distance that change the screen scale. */
			static constexpr float ScreenScaleThreshold{0.001F};

			/** @brief What one piece is made of: a generated shape, its colour, the axis its Y axis turns onto, a shift along that axis. */
			struct PieceSpec
			{
				enum class Kind : uint8_t { Cylinder, Torus, Cuboid };

				const char * name;
				Kind kind;
				/* Cylinder: base radius, top radius, length; torus: major and minor radius; cuboid: its three sides. */
				std::array< float, 3 > sizes;
				/* Cylinder: slices, stacks; torus: slices, stacks. */
				std::array< uint32_t, 2 > divisions;
				Base::PixelFactory::Color< float > color;
				/** @brief The generator's Y axis turned onto this one (0 X, 1 Y, 2 Z, 3 no turn). */
				size_t axis;
				/** @brief The turn of a ring onto X differs from an arrow's (+90° about Z rather than −90°). */
				bool ring;
				float shift;
			};

			Abstract () noexcept = default;
			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;
			virtual ~Abstract ();

			/** @brief Builds the pieces and the program for the target; true when created (also when already created), false traced otherwise. */
			[[nodiscard]]
			virtual bool create (Graphics::Renderer & renderer, Resources::Manager & resources, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept = 0;

			/** @brief Releases the program; created becomes false (the gizmos release their pieces first). */
			virtual void destroy () noexcept;

			/** @brief The sub-element under a pointer ray (SubElement); None when not created or missed. */
			[[nodiscard]]
			virtual uint8_t hitTest (const Segment & ray) const noexcept = 0;

			/** @brief Draws the pieces, the hovered handle enlarged and lightened; nothing unless created. */
			virtual void render (const Vulkan::CommandBuffer & commandBuffer, const Graphics::ViewMatricesInterface & view) const noexcept = 0;

			/** @brief The same through a projection × view given (a view's state published for the frame being drawn). */
			virtual void render (const Vulkan::CommandBuffer & commandBuffer, const Matrix4 & projectionView) const noexcept = 0;

			/**
			 * @brief Screen scale := |frame position − camera| × fraction × tan(fov / 2), so that the gizmo keeps its size on
			 * screen; unchanged when the field of view (radians) or the distance is at most 0.001.
			 */
			void updateScreenScale (const Vector3 & cameraPosition, float fieldOfView, float screenFraction) noexcept;

			void setFrame (const Frame & frame) noexcept { m_frame = frame; }
			[[nodiscard]] const Frame & frame () const noexcept { return m_frame; }

			void setScreenScale (float scale) noexcept { m_screenScale = scale; }
			[[nodiscard]] float screenScale () const noexcept { return m_screenScale; }

			void setHovered (uint8_t subElement) noexcept { m_hovered = subElement; }
			[[nodiscard]] uint8_t hovered () const noexcept { return m_hovered; }

			[[nodiscard]] bool isCreated () const noexcept { return m_created; }
			[[nodiscard]] const std::shared_ptr< Tessaline::Program > & program () const noexcept { return m_program; }

			/**
			 * @brief The nearest of three axis boxes a ray enters (ids 1, 2, 3): a box replaces the answer only when its entry
			 * point is strictly nearer the ray start, so ties go to the earlier axis; None on a miss.
			 */
			[[nodiscard]]
			static uint8_t nearestAxisBox (const Segment & ray, const std::array< Box, 3 > & boxes) noexcept;

			/** @brief The box [lower, upper] along an axis and ±halfWidth on the two others, around a point, in scale units. */
			[[nodiscard]]
			static Box axisBox (const Vector3 & centre, float scale, size_t axis, float lower, float upper, float halfWidth) noexcept;

		protected:

			/** @brief The view's projection × view matrix (without infinity) as the logics thread left it. */
			[[nodiscard]]
			static Matrix4 projectionViewOf (const Graphics::ViewMatricesInterface & view) noexcept;

			/** @brief The common creation: every piece in order, then the program; the traces are the gizmo's. */
			[[nodiscard]]
			bool createPieces (Graphics::Renderer & renderer, Resources::Manager & resources, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, std::span< const PieceSpec > specs, std::span< std::shared_ptr< Graphics::Geometry::Interface > > slots, const char * tracerTag, const char * geometryError, const char * createdMessage) noexcept;

			/** @brief Binds the program's pipeline; false (nothing bound) unless created with a complete program. */
			[[nodiscard]]
			bool beginRender (const Vulkan::CommandBuffer & commandBuffer) const noexcept;

			/** @brief Draws one piece at the frame, scaled by the screen scale (× 1.2 and lightened when highlighted), after a sub-element matrix. */
			void renderSubElement (const Vulkan::CommandBuffer & commandBuffer, const Matrix4 & projectionView, const std::shared_ptr< Graphics::Geometry::Interface > & piece, const Matrix4 & subElement, bool highlighted) const noexcept;

		private:

			std::shared_ptr< Tessaline::Program > m_program;
			/* Position (0, 0, 0), downward (0, 1, 0), backward (0, 0, 1). */
			Frame m_frame{Vector3{0, 0, 0}, Vector3{0, -1, 0}, Vector3{0, 0, 1}};
			float m_screenScale{1.0F};
			uint8_t m_hovered{None};
			bool m_created{false};
	};

	/**
	 * @brief What the three gizmos share around their own tables: the pieces' slots, their creation and release, the
	 * hit test at the frame and screen scale, and the drawing of every piece in table order. The gizmo gives
	 * `pieces()`, `hitBoxes()`, `isPieceHighlighted()`, its tracer tag and its two creation traces.
	 */
	template< typename gizmo_t, size_t piece_count_t >
	class PieceSet : public Abstract
	{
		public:

			static constexpr size_t PieceCount{piece_count_t};

			[[nodiscard]]
			bool
			create (Graphics::Renderer & renderer, Resources::Manager & resources, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget) noexcept override
			{
				return this->createPieces(renderer, resources, renderTarget, gizmo_t::pieces(), m_pieces, gizmo_t::TracerTag, gizmo_t::GeometryError, gizmo_t::CreatedMessage);
			}

			/** @brief Releases every piece (they stay in the resource manager's geometry store), then the program. */
			void
			destroy () noexcept override
			{
				for ( auto & piece : m_pieces )
				{
					piece.reset();
				}

				Abstract::destroy();
			}

			[[nodiscard]]
			uint8_t
			hitTest (const Segment & ray) const noexcept override
			{
				return this->isCreated() ? gizmo_t::hitBoxes(ray, this->frame().position(), this->screenScale()) : static_cast< uint8_t >(None);
			}

			void
			render (const Vulkan::CommandBuffer & commandBuffer, const Graphics::ViewMatricesInterface & view) const noexcept override
			{
				this->render(commandBuffer, projectionViewOf(view));
			}

			void
			render (const Vulkan::CommandBuffer & commandBuffer, const Matrix4 & projectionView) const noexcept override
			{
				if ( !this->beginRender(commandBuffer) )
				{
					return;
				}

				for ( size_t index = 0; index < PieceCount; ++index )
				{
					this->renderSubElement(commandBuffer, projectionView, m_pieces[index], Matrix4::identity(), gizmo_t::isPieceHighlighted(index, this->hovered()));
				}
			}

			[[nodiscard]] const std::shared_ptr< Graphics::Geometry::Interface > & piece (size_t index) const noexcept { return m_pieces[index]; }

		private:

			std::array< std::shared_ptr< Graphics::Geometry::Interface >, PieceCount > m_pieces;
	};
}
