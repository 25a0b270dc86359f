/*
 * Defines an opaque, unlit ribbon material: three vec4 of uniform data, the setters that edit them
 * and the shader pieces that read them. load() sends the JSON values through the same setters as
 * later changes, so both are clamped alike. The vertex stage is given expressions on the block to
 * shape the ribbon, and the fragment stage cuts the round ends. The colour and depth-only passes
 * share the helpers for both steps, which keeps their outlines the same.
 */
#include "PathResource.hpp"

#include <cmath>

#include "Base/FastJSON.hpp"
#include "Tessaline/AbstractVertexStage.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/Names.hpp"
#include "Tessaline/RibbonGLSL.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		/* The block's lanes. */
		constexpr size_t Style{RibbonMaterial::FirstVector};
		// Style holds half width, pixel flag, round-join flag and miter limit, in that order;
		// Placement holds the depth offset, then the three components of the flat normal.
		constexpr size_t Placement{RibbonMaterial::SecondVector};

		constexpr float DefaultHalfWidth{0.05F};
		constexpr float DefaultMiterLimit{4.0F};

		// A NaN fails the comparison and falls to the lower bound, as does a negative width: -2
		// gives 0. In the same way, a miter limit of 0.5 or NaN gives 1.
		float halfWidth (float value) noexcept { return value > 0.0F ? value : 0.0F; }
		float miterLimit (float value) noexcept { return value > 1.0F ? value : 1.0F; }
		float flag (bool state) noexcept { return state ? 1.0F : 0.0F; }

		/** @brief The stage settings of the ribbon, for the lit and the depth-only stages alike. */
		void
		prepareRibbon (Tessaline::AbstractVertexStage & vertexStage)
		{
			vertexStage.setPathExpressions(Tessaline::MaterialUB("pathStyle"), Tessaline::MaterialUB("pathPlacement"));
			vertexStage.enableFeature(Tessaline::VertexFeature::PathRibbon);
		}

		/** @brief The round ends cut away beyond the half width. */
		void
		emitRoundDiscard (Tessaline::FragmentShader & fragmentShader)
		{
			fragmentShader.addTopInstruction(Tessaline::PathGLSL::roundDiscard("svPathCoordinates", Tessaline::MaterialUB("pathStyle")));
		}
	}

	// Unlit is added whatever flags the caller passes. The initial floats follow the block's
	// layout: the half width sits at index 4, the first lane of pathStyle, and the miter limit at
	// index 7, its last.
	PathResource::PathResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: RibbonMaterial{serviceProvider, std::move(name), flags | Unlit, ClassId, "path", Color{1.0F, 1.0F, 1.0F, 1.0F}, DefaultLuminance,
			{0.0F, 0.0F, 0.0F, 0.0F, DefaultHalfWidth, 0.0F, 0.0F, DefaultMiterLimit, 0.0F, 0.0F, 0.0F, 0.0F}}
	{

	}

	bool
	PathResource::load (const Json::Value & data)
	{
		namespace FastJSON = Base::FastJSON;

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// A missing "Color" keeps the current colour, whereas the other missing keys go back to
		// their defaults.
		const auto color = FastJSON::getValue< Color >(data, "Color").value_or(this->color());
		this->writeLight(color, FastJSON::getValue< float >(data, "Luminance").value_or(DefaultLuminance));
		this->setWidth(FastJSON::getValue< float >(data, "HalfWidth").value_or(DefaultHalfWidth), FastJSON::getValue< bool >(data, "WidthInPixels").value_or(false));
		this->setJoins(FastJSON::getValue< bool >(data, "RoundJoins").value_or(false), FastJSON::getValue< float >(data, "MiterLimit").value_or(DefaultMiterLimit));

		return this->setLoadSuccess(true);
	}

	void
	PathResource::setWidth (float width, bool inPixels)
	{
		this->writeData(Style, {halfWidth(width), flag(inPixels)});
	}

	void
	PathResource::setJoins (bool round, float limit)
	{
		// Starts two lanes further, so joins and width share one vec4 without overwriting each
		// other.
		this->writeData(Style + 2, {flag(round), miterLimit(limit)});
	}

	void
	PathResource::setFlat (bool flat, const Vector3 & normal)
	{
		/* Scaled on the way: a finite normal whose squared length would pass the float range keeps its length. */
		const float length = std::hypot(normal[0], normal[1], normal[2]);

		// The length test refuses NaN, infinite and almost null normals, which can't be divided
		// into a direction. (0, 2, 0) is stored as (0, 1, 0).
		if ( flat && std::isfinite(length) && length > 1.0e-6F )
		{
			this->writeData(Placement + 1, {normal[0] / length, normal[1] / length, normal[2] / length});
		}
		else
		{
			// The zero vector itself means "not flat", there being no separate flag; an unusable
			// normal therefore turns flatness off too.
			this->writeData(Placement + 1, {0.0F, 0.0F, 0.0F});
		}
	}

	void
	PathResource::setDepthOffset (float value)
	{
		// isfinite() is needed beside the comparison because positive infinity would pass it. NaN
		// and negative offsets become 0.
		this->writeData(Placement, {std::isfinite(value) && value > 0.0F ? value : 0.0F});
	}

	void
	PathResource::enableBlending (BlendingMode mode)
	{
		// The name may be null, and streaming a null character pointer is undefined, hence the "?"
		// fallback.
		const auto * modeName = to_cstring(mode);

		TraceWarning{ClassId} << "A world path is opaque: blending '" << (modeName != nullptr ? modeName : "?") << "' is ignored (the path's debug mode is the translucent one) !";
	}

	std::string
	PathResource::fragmentColor () const
	{
		// Alpha is fixed at 1 and the fourth lane of pathRadiance is left out, in keeping with a
		// path that ignores blending.
		return "vec4(" + Tessaline::MaterialUB("pathRadiance") + ".rgb, 1.0)";
	}

	Tessaline::Declaration::UniformBlock
	PathResource::getUniformBlock (uint32_t set, uint32_t binding) const
	{
		using Tessaline::Declaration::VariableType;

		Tessaline::Declaration::UniformBlock block{set, binding, Tessaline::Declaration::MemoryLayout::Std140, "PathMaterial", "ubMaterial"};
		// Order and names are both binding. Under std140 the three vec4 start at bytes 0, 16 and
		// 32 without padding, so float 4 is pathStyle.x and float 8 is pathPlacement.x; swapping
		// members would feed the setters' values to the wrong ones. The names are repeated as text
		// in the shader expressions above.
		block.addMember(VariableType::Vec4, "pathRadiance");
		block.addMember(VariableType::Vec4, "pathStyle");
		block.addMember(VariableType::Vec4, "pathPlacement");

		return block;
	}

	bool
	PathResource::prepareVertexStage (Tessaline::Generator::Abstract & /*generator*/, Tessaline::AbstractVertexStage & vertexStage) const
	{
		prepareRibbon(vertexStage);

		return true;
	}

	bool
	PathResource::generateVertexShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const
	{
		if ( !this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The path material '" << this->name() << "' is not created ! It can't generate a vertex shader source code.";

			return false;
		}

		// The vertex stage needs the block because the expressions given in prepareVertexStage()
		// read pathStyle and pathPlacement from it.
		if ( !generator.declareMaterialUniformBlock(*this, vertexStage, 0) )
		{
			TraceError{ClassId} << "Unable to declare the material uniform block in the vertex stage of the path '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	bool
	PathResource::generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & /*lightGenerator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		if ( !this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The path material '" << this->name() << "' is not created ! It can't generate a fragment shader source code.";

			return false;
		}

		if ( !generator.declareMaterialUniformBlock(*this, fragmentShader, 0) )
		{
			return false;
		}

		// The discard reads pathStyle, so it relies on the block declared just before.
		emitRoundDiscard(fragmentShader);

		return true;
	}

	bool
	PathResource::generateShadowVertexCode (const Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const
	{
		// The depth-only stage gets its ribbon settings here, joining in one method what
		// prepareVertexStage() and generateVertexShaderCode() do separately for the colour pass.
		prepareRibbon(vertexStage);

		if ( !generator.declareMaterialUniformBlock(*this, vertexStage, 0) )
		{
			TraceError{ClassId} << "Unable to declare the material uniform block in the depth-only vertex stage of the path '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	bool
	PathResource::generateShadowAlphaTestCode (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const
	{
		if ( !generator.declareMaterialUniformBlock(*this, fragmentShader, 0) )
		{
			TraceError{ClassId} << "Unable to declare the material uniform block in the depth-only fragment stage of the path '" << this->name() << "' !";

			return false;
		}

		// The same cut as in the colour pass: without it, depth would be written beyond the round
		// ends, where no colour is drawn.
		emitRoundDiscard(fragmentShader);

		return true;
	}
}
