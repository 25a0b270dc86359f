/*
 * Turns the state of a material into shader text and alpha decisions. The expression getters
 * return either the variable a component writes or the uniform that stands in for it, so
 * generators can paste the result without knowing which it is. Alpha runs through one chain:
 * alphaSourceTextureComponent picks the texture, promoteBinaryCoverageToCutout may turn blending
 * into an alpha test before creation, and the two shadow generators sample that same texture. The
 * shadow vertex code has to request the varyings that the shadow fragment code reads, and
 * alphaCutoutStatement words the final discard.
 */
#include "StandardResource.hpp"

#include "Graphics/TextureResource/Abstract.hpp"
#include "Tessaline/AbstractVertexStage.hpp"
#include "Tessaline/CodeGeneratorInterface.hpp"
#include "Tessaline/Declaration/Function.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/Names.hpp"
#include "Tessaline/SetIndexes.hpp"
#include "Tracer.hpp"

/* The standard material's small shared decisions: the surface expressions, the alpha source and its cut-out line,
 * the promotion of binary coverage to a cut-out, and the alpha test of the shadow-casting pass. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using namespace Tessaline::Keys::ShaderVariable;

		/** @brief The coordinates the alpha source is sampled with in the shadow pass. */
		const char *
		shadowCoordinates (const Component::Texture & source) noexcept
		{
			// Both shadow stages call this helper, so the varying that the vertex stage requests
			// and the one the fragment stage samples with cannot differ. A component without a
			// texture falls back to the 2D coordinates.
			const auto texture = source.texture();

			return texture != nullptr && texture->request3DTextureCoordinates() ? Primary3DTextureCoordinates : Primary2DTextureCoordinates;
		}

		/* The published hashed alpha test (hash scale 1), interpolated between two hash scales so that the threshold
		 * stays uniformly distributed under minification and motion. */

		Tessaline::Declaration::Function
		alphaHashCellFunction ()
		{
			// Only the top 24 bits of the hash are kept because a float holds them exactly. The
			// largest result is therefore 16777215 / 16777216, and rounding can never bring it up
			// to 1.0.
			Tessaline::Declaration::Function function{"alphaHashCell", "float"};
			function.addInParameter("vec3", "cell");
			function.addInstruction(
				"\tuvec3 v = uvec3(ivec3(cell));\n"
				"\tv = v * 1664525u + 1013904223u;\n"
				"\tv.x += v.y * v.z;\n"
				"\tv.y += v.z * v.x;\n"
				"\tv.z += v.x * v.y;\n"
				"\tv ^= v >> 16u;\n"
				"\tv.x += v.y * v.z;\n"
				"\tv.y += v.z * v.x;\n"
				"\tv.z += v.x * v.y;\n"
				"\treturn float(v.x >> 8u) * (1.0 / 16777216.0);\n");

			return function;
		}

		Tessaline::Declaration::Function
		hashedAlphaThresholdFunction ()
		{
			// Needs a fragment stage for its derivatives, and alphaHashCell declared before it.
			// With a derivative of 0.01 the level is about 6.64, so the anchor is hashed at scales
			// 64 and 128 and blended by 0.64. Blending two uniform values favours the middle, and
			// the three cases undo that: here a is 0.36, and a blended x of 0.5 gives (0.5 - 0.18)
			// / 0.64 = 0.5. The final clamp keeps the threshold above zero, so an alpha of 0 is
			// always discarded, while an alpha of 1 always survives.
			Tessaline::Declaration::Function function{"hashedAlphaThreshold", "float"};
			function.addInParameter("vec3", "anchor");
			function.addInstruction(
				"\tconst float maxDerivative = max(max(length(dFdx(anchor)), length(dFdy(anchor))), 1.0e-8);\n"
				"\tconst float scaleLevel = log2(1.0 / maxDerivative);\n"
				"\tconst float scaleLow = exp2(floor(scaleLevel));\n"
				"\tconst float scaleHigh = exp2(ceil(scaleLevel));\n"
				"\tconst float hashLow = alphaHashCell(floor(scaleLow * anchor));\n"
				"\tconst float hashHigh = alphaHashCell(floor(scaleHigh * anchor));\n"
				"\tconst float blend = fract(scaleLevel);\n"
				"\tconst float x = mix(hashLow, hashHigh, blend);\n"
				"\tconst float a = min(blend, 1.0 - blend);\n"
				"\tconst float spread = max(2.0 * a * (1.0 - a), 1.0e-6);\n"
				"\tconst vec3 cases = vec3(x * x / spread, (x - 0.5 * a) / max(1.0 - a, 1.0e-6), 1.0 - (1.0 - x) * (1.0 - x) / spread);\n"
				"\tconst float threshold = x < a ? cases.x : (x < 1.0 - a ? cases.y : cases.z);\n"
				"\treturn clamp(threshold, 1.0e-6, 1.0);\n");

			return function;
		}
	}

	const char *
	StandardResource::channelLetter (Component::Texture::Channel channel) noexcept
	{
		constexpr std::array< const char *, 4 > Letters{"r", "g", "b", "a"};
		const auto index = static_cast< size_t >(channel);

		// A channel value past the table reads red instead of indexing out of bounds.
		return index < Letters.size() ? Letters[index] : "r";
	}

	std::string
	StandardResource::albedoExpression () const
	{
		// The vertex colour comes first: once it is enabled, readers must take the final albedo
		// variable, even when an albedo component exists.
		if ( this->isFlagEnabled(VertexColorEnabled) )
		{
			return SurfaceAlbedoFinal;
		}

		if ( const auto * albedo = this->component(ComponentType::Albedo); albedo != nullptr )
		{
			return albedo->variableName();
		}

		return Tessaline::MaterialUB("albedoColor");
	}

	std::string
	StandardResource::roughnessInputExpression () const
	{
		const auto * roughness = this->component(ComponentType::Roughness);

		return roughness != nullptr ? roughness->variableName() : Tessaline::MaterialUB("roughness");
	}

	std::string
	StandardResource::transmissionFactorExpression () const
	{
		const auto * transmission = this->component(ComponentType::Transmission);

		return transmission != nullptr ? transmission->variableName() : Tessaline::MaterialUB("transmissionFactor");
	}

	std::string
	StandardResource::emissionMultiplier () const
	{
		// Without an auto-illumination component the result is an empty string, not a factor of
		// one, so a caller has to test for it before pasting it into a product.
		if ( !this->isComponentPresent(ComponentType::AutoIlluminationColor) )
		{
			return {};
		}

		return "(" + Tessaline::MaterialUB("autoIlluminationAmount") + " * " + Tessaline::MaterialUB("emissiveStrength") + ")";
	}

	std::string
	StandardResource::lightFaceExpression () const
	{
		return Tessaline::MaterialUB("lightFaceParameters") + ".x";
	}

	const Component::Texture *
	StandardResource::alphaSourceTextureComponent () const noexcept
	{
		// The opacity texture wins over the albedo texture. Promotion, the shadow decision and
		// both shadow generators all ask here, so changing this order changes them together.
		if ( const auto * opacity = this->textureComponent(ComponentType::Opacity); opacity != nullptr )
		{
			return opacity;
		}

		return this->textureComponent(ComponentType::Albedo);
	}

	void
	StandardResource::enableVertexColor ()
	{
		// A refusal leaves the flag as it was, and the caller gets no return value to tell it so.
		if ( !this->refusedOnceCreated("enable the vertex colour") )
		{
			this->enableFlag(VertexColorEnabled);
		}
	}

	void
	StandardResource::enableUnlit ()
	{
		if ( !this->refusedOnceCreated("declare the material unlit") )
		{
			this->enableFlag(Unlit);
		}
	}

	void
	StandardResource::onBeforeCreation ()
	{
		this->promoteBinaryCoverageToCutout();
	}

	void
	StandardResource::promoteBinaryCoverageToCutout ()
	{
		// Only plain normal blending qualifies. A material that already has an alpha test keeps
		// its own threshold, and one that transmits through the grab pass stays blended.
		if ( !this->isFlagEnabled(BlendingEnabled) || this->isFlagEnabled(AlphaTestEnabled) || m_blendingMode != BlendingMode::Normal || m_transmissionFromGrabPass )
		{
			return;
		}

		const auto * source = this->alphaSourceTextureComponent();

		if ( source == nullptr )
		{
			return;
		}

		/* A render target has no resource: its alpha is not known before it is drawn. */
		const auto resource = source->textureResource();

		if ( resource == nullptr || !resource->isBinaryAlphaMask() )
		{
			return;
		}

		// A binary mask holds only the two extremes, so the midpoint separates them: 0 is below
		// 0.5 and is cut, 1 stays. Filtered texels on an edge fall to the nearer side.
		this->enableAlphaTest(0.5F);

		TraceInfo{ClassId} <<
			"PBR material '" << this->name() << "' declares blending but its alpha source '" << resource->name() << "' is a BINARY coverage mask: "
			"promoted to a cutout so it stops writing depth and G-buffer lanes over its whole geometry.";
	}

	bool
	StandardResource::requiresAlphaTestedShadows () const noexcept
	{
		// With no texture to sample, alpha cannot vary over the surface, and there is nothing for
		// the shadow pass to cut out.
		if ( this->alphaSourceTextureComponent() == nullptr )
		{
			return false;
		}

		// Normal blending counts too, so a blended leaf casts the shape of its texture and not
		// that of its polygon. Other blending modes do not ask for the test.
		return this->isFlagEnabled(AlphaTestEnabled) || (this->isFlagEnabled(BlendingEnabled) && m_blendingMode == BlendingMode::Normal);
	}

	bool
	StandardResource::generateShadowVertexCode (const Tessaline::Generator::Abstract & /*generator*/, Tessaline::AbstractVertexStage & vertexStage) const
	{
		const auto * source = this->alphaSourceTextureComponent();

		// Having no alpha source is a success: the stage simply needs nothing from this material.
		if ( source == nullptr )
		{
			return true;
		}

		if ( !vertexStage.requestSynthesizeInstruction(shadowCoordinates(*source), Tessaline::VariableScope::ToNextStage) )
		{
			TraceError{ClassId} << "Unable to synthesize texture coordinates for the shadow vertex shader of PBR material '" << this->name() << "' !";

			return false;
		}

		// Only the hashed test reads the rest position, in the statement built by
		// alphaCutoutStatement. The condition here must stay the same as the one there, or the
		// fragment stage would name a varying that was never passed on.
		if ( this->isFlagEnabled(HashedAlphaTest) && !vertexStage.requestSynthesizeInstruction(RestPositionModelSpace, Tessaline::VariableScope::ToNextStage) )
		{
			TraceError{ClassId} << "Unable to synthesize the rest position for the shadow vertex shader of PBR material '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	bool
	StandardResource::generateShadowAlphaTestCode (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const
	{
		const auto * source = this->alphaSourceTextureComponent();

		if ( source == nullptr )
		{
			return true;
		}

		const auto materialSet = generator.setIndexes().set(Tessaline::SetType::PerModelLayer);

		// The fixed-threshold test reads alphaThreshold from this block, so it is declared before
		// the statement is built.
		if ( !fragmentShader.declare(this->getUniformBlock(materialSet, 0)) )
		{
			TraceError{ClassId} << "Unable to declare the material uniform block for the shadow alpha test of PBR material '" << this->name() << "' !";

			return false;
		}

		const auto * textureType = source->textureType();

		if ( textureType == nullptr || !fragmentShader.declare(Tessaline::Declaration::Sampler{materialSet, source->bindingPoint(), textureType, source->samplerName()}) )
		{
			TraceError{ClassId} << "Unable to declare the texture sampler for the shadow alpha test of PBR material '" << this->name() << "' !";

			return false;
		}

		/* An opacity map reads the channel it was given; an albedo map its alpha. */
		const char * swizzle = "a";

		if ( const auto * opacity = this->textureComponent(ComponentType::Opacity); opacity != nullptr )
		{
			swizzle = channelLetter(opacity->sourceChannel());
		}

		// Written at the top of the shader because the discard, placed in the output section,
		// compares this constant.
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const float " << SurfaceOpacityAmount << " = texture(" << source->samplerName() << ", " << shadowCoordinates(*source) << ")." << swizzle << ';';

		const auto cutout = this->alphaCutoutStatement(fragmentShader, SurfaceOpacityAmount);

		// An empty statement is how alphaCutoutStatement reports that a hash function could not be
		// declared.
		if ( cutout.empty() )
		{
			TraceError{ClassId} << "Unable to declare the shadow alpha test of PBR material '" << this->name() << "' !";

			return false;
		}

		Tessaline::Code{fragmentShader, Tessaline::Location::Output} << cutout;

		return true;
	}

	std::string
	StandardResource::alphaCutoutStatement (Tessaline::AbstractShader & shader, const std::string & alphaExpression) const
	{
		if ( !this->isFlagEnabled(HashedAlphaTest) )
		{
			// The comparison is strict: with a threshold of 0.5, an alpha of exactly 0.5 is kept.
			return "if ( " + alphaExpression + " < " + Tessaline::MaterialUB("alphaThreshold") + " ) { discard; }";
		}

		// The order matters: hashedAlphaThreshold calls alphaHashCell, and GLSL wants a function
		// declared before its use.
		if ( !shader.declare(alphaHashCellFunction()) || !shader.declare(hashedAlphaThresholdFunction()) )
		{
			return {};
		}

		return "if ( " + alphaExpression + " < hashedAlphaThreshold(" + RestPositionModelSpace + ") ) { discard; }";
	}
}
