/*
 * Builds, sizes, hit tests and draws the pieces of a transform gizmo from a table of specs.
 * createPieces() turns each spec into generated geometry, then generates the program and raises
 * the created flag last, so a creation that stops halfway still counts as not created. Drawing
 * needs beginRender() to succeed first, since renderSubElement() dereferences the program
 * unchecked. The box helpers serve the hit test and take the scale as an argument, while
 * updateScreenScale() keeps the one used for drawing.
 */
#include "Abstract.hpp"

#include <cmath>
#include <numbers>

#include "Base/Math/Space3D/OverlapTests.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/GizmoDrawing.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"

namespace Ovl::Scenes::Editor::Gizmo
{
	namespace
	{
		using Vector3 = Abstract::Vector3;
		using Matrix4 = Abstract::Matrix4;

		constexpr float QuarterTurn{std::numbers::pi_v< float > / 2.0F};
		// Applied about the gizmo's centre, so a hovered piece also moves outward: an end at 1.0
		// is drawn at 1.2.
		constexpr float HoveredEnlargement{1.2F};

		/** @brief The unit vector of an axis (0 X, 1 Y, 2 Z). */
		[[nodiscard]]
		Vector3
		unitAxis (size_t axis) noexcept
		{
			Vector3 unit;
			unit[axis] = 1.0F;

			return unit;
		}

		/** @brief The turn of the generator's Y axis onto an axis: X −90° about Z (a ring +90°), Y none, Z +90° about X. */
		[[nodiscard]]
		Matrix4
		axisTurn (size_t axis, bool ring) noexcept
		{
			switch ( axis )
			{
				case 0 : return Matrix4::rotation(ring ? QuarterTurn : -QuarterTurn, Vector3{0, 0, 1});
				case 2 : return Matrix4::rotation(QuarterTurn, Vector3{1, 0, 0});
				default : return Matrix4::identity();
			}
		}
	}

	Abstract::~Abstract () = default;

	void
	Abstract::destroy () noexcept
	{
		m_program.reset();
		// Lets a later createPieces() build again instead of returning early.
		m_created = false;
	}

	void
	Abstract::updateScreenScale (const Vector3 & cameraPosition, float fieldOfView, float screenFraction) noexcept
	{
		// The negated comparison also refuses a NaN, which `<=` would let through.
		if ( !(fieldOfView > ScreenScaleThreshold) )
		{
			return;
		}

		const auto distance = (m_frame.position() - cameraPosition).length();

		if ( !(distance > ScreenScaleThreshold) )
		{
			return;
		}

		// At distance 10, fraction 0.1 and a field of view of π/2, tan(π/4) is 1 and the scale
		// becomes 1.0; twice the distance gives 2.0.
		m_screenScale = distance * screenFraction * std::tan(fieldOfView * 0.5F);
	}

	uint8_t
	Abstract::nearestAxisBox (const Segment & ray, const std::array< Box, 3 > & boxes) noexcept
	{
		uint8_t answer = None;
		float nearest = 0.0F;

		for ( size_t axis = 0; axis < boxes.size(); ++axis )
		{
			Vector3 entry;

			if ( !Base::Math::Space3D::isIntersecting(ray, boxes[axis], entry) )
			{
				continue;
			}

			const auto distance = (entry - ray.start).length();

			// None doubles as "nothing hit yet", so the first hit is taken whatever its distance.
			if ( answer == None || distance < nearest )
			{
				answer = static_cast< uint8_t >(AxisX + axis);
				nearest = distance;
			}
		}

		return answer;
	}

	Abstract::Box
	Abstract::axisBox (const Vector3 & centre, float scale, size_t axis, float lower, float upper, float halfWidth) noexcept
	{
		Box box;

		for ( size_t dimension = 0; dimension < 3; ++dimension )
		{
			// With centre 5 on X, scale 2, axis 0, bounds 0.1 to 0.93 and half width 0.15, X runs
			// from 5.2 to 6.86 and the other two dimensions reach 0.3 either side of the centre.
			const auto low = dimension == axis ? lower : -halfWidth;
			const auto high = dimension == axis ? upper : halfWidth;

			box.minimum[dimension] = centre[dimension] + low * scale;
			box.maximum[dimension] = centre[dimension] + high * scale;
		}

		return box;
	}

	bool
	Abstract::createPieces (Graphics::Renderer & renderer, Resources::Manager & resources, const std::shared_ptr< const Graphics::RenderTarget::Abstract > & renderTarget, std::span< const PieceSpec > specs, std::span< std::shared_ptr< Graphics::Geometry::Interface > > slots, const char * tracerTag, const char * geometryError, const char * createdMessage) noexcept
	{
		// Nothing is rebuilt for a gizmo already created, even when the call names another render
		// target.
		if ( m_created )
		{
			return true;
		}

		bool complete = true;

		for ( size_t index = 0; index < specs.size() && index < slots.size(); ++index )
		{
			const auto & spec = specs[index];

			Graphics::Geometry::GenerationParameters parameters{Graphics::Geometry::EnableVertexColor};
			parameters.vertexColor = spec.color;
			parameters.uniformColor = true;

			/* Turned onto the axis first, then shifted along it. */
			if ( spec.axis < 3 )
			{
				// The product applies its right side first. For X with a shift of 0.85, the
				// reverse order would turn the shift too and send the piece to −0.85 on Y.
				parameters.transform = Matrix4::translation(unitAxis(spec.axis) * spec.shift) * axisTurn(spec.axis, spec.ring);
			}

			Graphics::Geometry::ResourceGenerator generator{resources, parameters};

			switch ( spec.kind )
			{
				case PieceSpec::Kind::Cylinder :
					slots[index] = generator.cylinder(spec.sizes[0], spec.sizes[1], spec.sizes[2], spec.divisions[0], spec.divisions[1], Graphics::Geometry::CapUVMapping::None, spec.name);
					break;

				case PieceSpec::Kind::Torus :
					slots[index] = generator.torus(spec.sizes[0], spec.sizes[1], spec.divisions[0], spec.divisions[1], spec.name);
					break;

				case PieceSpec::Kind::Cuboid :
					slots[index] = generator.cuboid(spec.sizes[0], spec.sizes[1], spec.sizes[2], spec.name);
					break;
			}

			// A failed piece does not end the loop. The slots filled so far keep their geometry
			// after a false return, and the next call overwrites them.
			complete = complete && slots[index] != nullptr;
		}

		if ( !complete )
		{
			TraceError{tracerTag} << geometryError;

			return false;
		}

		auto program = generateGizmoProgram(renderer, renderTarget);

		if ( program == nullptr )
		{
			TraceError{tracerTag} << "Failed to generate gizmo shader program !";

			return false;
		}

		if ( program->graphicsPipeline() == nullptr )
		{
			TraceError{tracerTag} << "Gizmo shader program is incomplete !";

			return false;
		}

		// Stored after the pipeline check, so a rejected program is dropped with the local
		// pointer.
		m_program = std::move(program);
		m_created = true;

		TraceInfo{tracerTag} << createdMessage;

		return true;
	}

	bool
	Abstract::beginRender (const Vulkan::CommandBuffer & commandBuffer) const noexcept
	{
		if ( !m_created || m_program == nullptr || m_program->graphicsPipeline() == nullptr )
		{
			return false;
		}

		commandBuffer.bind(*m_program->graphicsPipeline());

		return true;
	}

	Abstract::Matrix4
	Abstract::projectionViewOf (const Graphics::ViewMatricesInterface & view) noexcept
	{
		return view.projectionMatrix() * view.viewMatrix(false, 0);
	}

	void
	Abstract::renderSubElement (const Vulkan::CommandBuffer & commandBuffer, const Matrix4 & projectionView, const std::shared_ptr< Graphics::Geometry::Interface > & piece, const Matrix4 & subElement, bool highlighted) const noexcept
	{
		// The enlargement stays local to the drawing: m_screenScale is untouched, so hovering does
		// not change the boxes that hitTest() builds.
		const auto scale = highlighted ? m_screenScale * HoveredEnlargement : m_screenScale;
		const auto highlight = highlighted ? GizmoHoveredHighlight : GizmoNormalHighlight;

		/* Columns right, downward, backward: the frame's own axes, whatever its scaling. */
		const auto downward = m_frame.downwardVector();
		const auto & backward = m_frame.backwardVector();
		// Downward (0, 1, 0) and backward (0, 0, 1) give right (1, 0, 0); swapping the operands
		// would mirror the X handle.
		const auto right = Vector3::crossProduct(downward, backward).normalized();

		Matrix4 orientation;
		orientation.setColumn(0, {right, 0.0F});
		orientation.setColumn(1, {downward, 0.0F});
		orientation.setColumn(2, {backward, 0.0F});

		// Read from the right: the piece's own matrix, the uniform scale, the turn to the frame,
		// then the move to its position. Scaling before the move keeps the gizmo centred on the
		// frame.
		const auto model = Matrix4::translation(m_frame.position()) * orientation * Matrix4::scaling(Vector3::fill(scale)) * subElement;
		const auto modelViewProjection = projectionView * model;

		drawGizmoPiece(commandBuffer, *m_program, piece, modelViewProjection, highlight);
	}
}
