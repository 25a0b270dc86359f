/*
 * Loads a background made of one colour: each load opens the resource, sets the average colour and
 * closes with its result, and onDependenciesLoaded() then raises the readiness flag.
 */
#include "ColorBackgroundResource.hpp"

#include "Base/FastJSON.hpp"

namespace Ovl::Graphics::Renderable
{
	bool
	ColorBackgroundResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		this->setAverageColor({1.0F, 0.0F, 1.0F, 1.0F});

		return this->setLoadSuccess(true);
	}

	bool
	ColorBackgroundResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !this->parsePhotometry(data) )
		{
			return this->setLoadSuccess(false);
		}

		// Read after parsePhotometry(), so that this colour replaces any average colour set there.
		if ( const auto color = Base::FastJSON::getValue< Base::PixelFactory::Color< float > >(data, "Color") )
		{
			this->setAverageColor(*color);
		}

		return this->setLoadSuccess(true);
	}

	bool
	ColorBackgroundResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		this->enableFlag(IsReadyForInstantiation);

		return true;
	}
}
